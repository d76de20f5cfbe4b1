<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>穿越餘燼荒原，古老的火焰仍在灰燼下燃燒。</translation></message>
    <message><source>slide02</source><translation>在餘燼城的燈籠市集結盟，守護回家的路。</translation></message>
    <message><source>slide03</source><translation>與夥伴並肩迎戰灰燼巨龍。</translation></message>
</context>
</TS>
