<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Os sinos de Grimor voltam a tocar. A catedral despertou.</translation></message>
    <message><source>slide02</source><translation>Aprenda os ritos proibidos e submeta as sombras à sua vontade.</translation></message>
    <message><source>slide03</source><translation>Defenda o portão carmesim até ao amanhecer, ou a cidade cairá.</translation></message>
</context>
</TS>
