<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>그리모르의 종이 다시 울립니다. 대성당이 깨어났습니다.</translation></message>
    <message><source>slide02</source><translation>금지된 의식을 익혀 그림자를 뜻대로 부리십시오.</translation></message>
    <message><source>slide03</source><translation>새벽까지 진홍의 문을 지키지 못하면 도시가 무너집니다.</translation></message>
</context>
</TS>
