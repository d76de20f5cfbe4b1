<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Dzwony Grimoru znów biją. Katedra się przebudziła.</translation></message>
    <message><source>slide02</source><translation>Poznaj zakazane obrzędy i podporządkuj sobie cienie.</translation></message>
    <message><source>slide03</source><translation>Utrzymaj szkarłatną bramę do świtu, inaczej miasto upadnie.</translation></message>
</context>
</TS>
