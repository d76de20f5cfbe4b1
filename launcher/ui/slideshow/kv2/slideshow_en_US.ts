<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire rises above the city: climb it floor by floor.</translation></message>
    <message><source>slide02</source><translation>Rebuild your suit between missions and tune every system.</translation></message>
    <message><source>slide03</source><translation>Team up across the grid to take the spire's crown.</translation></message>
</context>
</TS>
