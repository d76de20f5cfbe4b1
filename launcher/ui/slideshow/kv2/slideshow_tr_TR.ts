<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire şehrin üzerinde yükseliyor: kat kat tırmanın.</translation></message>
    <message><source>slide02</source><translation>Görevler arasında zırhınızı yeniden kurun ve her sistemi ayarlayın.</translation></message>
    <message><source>slide03</source><translation>Kulenin tacını almak için ağın her yerinden güçlerinizi birleştirin.</translation></message>
</context>
</TS>
