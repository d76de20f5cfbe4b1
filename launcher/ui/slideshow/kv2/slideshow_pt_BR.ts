<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire se ergue sobre a cidade: suba andar por andar.</translation></message>
    <message><source>slide02</source><translation>Reconstrua seu traje entre as missões e ajuste cada sistema.</translation></message>
    <message><source>slide03</source><translation>Unam forças por toda a rede para tomar a coroa da torre.</translation></message>
</context>
</TS>
