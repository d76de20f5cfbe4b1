<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>格里莫的钟声再次响起，大教堂已经苏醒。</translation></message>
    <message><source>slide02</source><translation>学习禁忌的仪式，让阴影听从你的意志。</translation></message>
    <message><source>slide03</source><translation>坚守猩红之门直到黎明，否则城市将会陷落。</translation></message>
</context>
</TS>
