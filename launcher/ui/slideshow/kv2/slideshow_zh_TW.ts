<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>鐵塔高聳於城市之上：一層一層向上攀登。</translation></message>
    <message><source>slide02</source><translation>在任務間隙重建你的戰甲，調校每一個系統。</translation></message>
    <message><source>slide03</source><translation>與網格中的夥伴聯手，奪取尖塔之冠。</translation></message>
</context>
</TS>
