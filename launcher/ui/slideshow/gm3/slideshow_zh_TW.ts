<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>格里莫的鐘聲再次響起，大教堂已經甦醒。</translation></message>
    <message><source>slide02</source><translation>學習禁忌的儀式，讓陰影聽從你的意志。</translation></message>
    <message><source>slide03</source><translation>堅守猩紅之門直到黎明，否則城市將會淪陷。</translation></message>
</context>
</TS>
