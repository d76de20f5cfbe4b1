<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Grimor'un çanları yeniden çalıyor. Katedral uyandı.</translation></message>
    <message><source>slide02</source><translation>Yasak ayinleri öğrenin ve gölgeleri iradenize boyun eğdirin.</translation></message>
    <message><source>slide03</source><translation>Şafağa dek kızıl kapıyı tutun, yoksa şehir düşer.</translation></message>
</context>
</TS>
