<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Колокола Гримора звонят вновь. Собор пробудился.</translation></message>
    <message><source>slide02</source><translation>Освойте запретные обряды и подчините тени своей воле.</translation></message>
    <message><source>slide03</source><translation>Удержите багровые врата до рассвета, иначе город падёт.</translation></message>
</context>
</TS>
