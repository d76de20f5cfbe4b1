<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire se alza sobre la ciudad: escálala piso a piso.</translation></message>
    <message><source>slide02</source><translation>Reconstruye tu traje entre misiones y ajusta cada sistema.</translation></message>
    <message><source>slide03</source><translation>Únanse a través de la red para conquistar la corona de la aguja.</translation></message>
</context>
</TS>
