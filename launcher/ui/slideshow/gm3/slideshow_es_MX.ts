<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Las campanas de Grimor vuelven a tocar. La catedral ha despertado.</translation></message>
    <message><source>slide02</source><translation>Aprende los ritos prohibidos y somete las sombras a tu voluntad.</translation></message>
    <message><source>slide03</source><translation>Defiende la puerta carmesí hasta el amanecer o la ciudad caerá.</translation></message>
</context>
</TS>
