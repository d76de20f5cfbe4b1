<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>도시 위로 솟은 아이언스파이어를 한 층씩 정복하십시오.</translation></message>
    <message><source>slide02</source><translation>임무 사이에 슈트를 다시 만들고 모든 시스템을 조율하십시오.</translation></message>
    <message><source>slide03</source><translation>그리드 곳곳의 동료와 힘을 합쳐 첨탑의 왕관을 차지하십시오.</translation></message>
</context>
</TS>
