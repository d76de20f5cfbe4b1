<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>铁塔高耸于城市之上：一层一层向上攀登。</translation></message>
    <message><source>slide02</source><translation>在任务间隙重建你的战甲，调校每一个系统。</translation></message>
    <message><source>slide03</source><translation>与网格中的伙伴联手，夺取尖塔之冠。</translation></message>
</context>
</TS>
