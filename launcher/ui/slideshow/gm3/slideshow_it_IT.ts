<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Le campane di Grimor suonano di nuovo. La cattedrale si è risvegliata.</translation></message>
    <message><source>slide02</source><translation>Impara i riti proibiti e piega le ombre al tuo volere.</translation></message>
    <message><source>slide03</source><translation>Difendi la porta cremisi fino all'alba, o la città cadrà.</translation></message>
</context>
</TS>
