<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire góruje nad miastem: zdobywaj go piętro po piętrze.</translation></message>
    <message><source>slide02</source><translation>Między misjami przebudowuj swój pancerz i dostrajaj każdy system.</translation></message>
    <message><source>slide03</source><translation>Połączcie siły w całej sieci i zdobądźcie koronę iglicy.</translation></message>
</context>
</TS>
