<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Os sinos de Grimor tocam outra vez. A catedral despertou.</translation></message>
    <message><source>slide02</source><translation>Aprenda os ritos proibidos e dobre as sombras à sua vontade.</translation></message>
    <message><source>slide03</source><translation>Defenda o portão carmesim até o amanhecer, ou a cidade cairá.</translation></message>
</context>
</TS>
