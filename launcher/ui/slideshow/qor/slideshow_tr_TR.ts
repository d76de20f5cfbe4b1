<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Eski ateşin hâlâ külün altında yandığı Kor Çöllerini aşın.</translation></message>
    <message><source>slide02</source><translation>Emberfal'ın fener pazarlarında ittifaklar kurun ve eve giden yolu koruyun.</translation></message>
    <message><source>slide03</source><translation>Dostlarınızla birlikte Kül Ejderi'ne karşı koyun.</translation></message>
</context>
</TS>
