<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire ergue-se sobre a cidade: suba piso a piso.</translation></message>
    <message><source>slide02</source><translation>Reconstrua o seu fato entre missões e afine cada sistema.</translation></message>
    <message><source>slide03</source><translation>Unam forças por toda a rede para conquistar a coroa da torre.</translation></message>
</context>
</TS>
