<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>The bells of Grimor toll again. The cathedral has woken.</translation></message>
    <message><source>slide02</source><translation>Learn the forbidden rites and bind the shadows to your will.</translation></message>
    <message><source>slide03</source><translation>Hold the crimson gate until dawn, or the city falls.</translation></message>
</context>
</TS>
