<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Die Glocken von Grimor läuten wieder. Die Kathedrale ist erwacht.</translation></message>
    <message><source>slide02</source><translation>Lerne die verbotenen Riten und zwinge die Schatten unter deinen Willen.</translation></message>
    <message><source>slide03</source><translation>Halte das purpurne Tor bis zum Morgengrauen, oder die Stadt fällt.</translation></message>
</context>
</TS>
