<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Cruza los Páramos de Ascuas, donde el fuego antiguo aún arde bajo la ceniza.</translation></message>
    <message><source>slide02</source><translation>Forja alianzas en los mercados de faroles de Emberfal y protege el camino a casa.</translation></message>
    <message><source>slide03</source><translation>Enfréntate al Wyrm de Ceniza con tus amigos a tu lado.</translation></message>
</context>
</TS>
