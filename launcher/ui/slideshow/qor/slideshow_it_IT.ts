<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Attraversa le Lande di Brace, dove l'antico fuoco arde ancora sotto la cenere.</translation></message>
    <message><source>slide02</source><translation>Stringi alleanze nei mercati delle lanterne di Emberfal e difendi la strada di casa.</translation></message>
    <message><source>slide03</source><translation>Affronta il Wyrm di Cenere con gli amici al tuo fianco.</translation></message>
</context>
</TS>
