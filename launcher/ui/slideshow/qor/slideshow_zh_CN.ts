<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>穿越余烬荒原，古老的火焰仍在灰烬下燃烧。</translation></message>
    <message><source>slide02</source><translation>在余烬城的灯笼集市结盟，守护回家的路。</translation></message>
    <message><source>slide03</source><translation>与伙伴并肩迎战灰烬巨龙。</translation></message>
</context>
</TS>
