<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Айронспайр возвышается над городом: покоряйте его этаж за этажом.</translation></message>
    <message><source>slide02</source><translation>Между заданиями перестраивайте костюм и настраивайте каждую систему.</translation></message>
    <message><source>slide03</source><translation>Объединяйтесь по всей сети, чтобы захватить корону шпиля.</translation></message>
</context>
</TS>
