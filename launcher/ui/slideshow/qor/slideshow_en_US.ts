<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Cross the Ember Wastes, where the old fire still burns beneath the ash.</translation></message>
    <message><source>slide02</source><translation>Forge alliances in Emberfal's lantern markets and guard the road home.</translation></message>
    <message><source>slide03</source><translation>Face the Ashen Wyrm with friends at your side.</translation></message>
</context>
</TS>
