<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>옛 불길이 아직 잿더미 아래에서 타오르는 잿불 황야를 건너십시오.</translation></message>
    <message><source>slide02</source><translation>엠버폴의 등불 시장에서 동맹을 맺고 귀향길을 지키십시오.</translation></message>
    <message><source>slide03</source><translation>동료들과 함께 잿빛 비룡에 맞서십시오.</translation></message>
</context>
</TS>
