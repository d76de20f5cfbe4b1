<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The interface texts that the code translates through a variable, where the translation tools
     cannot find them: every catalogue holds these as well as what the forms and the code name. -->
<TS version="2.1" language="en_US">
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source></message>
    <message><source>Tales of Emberfal Beta</source></message>
    <message><source>Tales of Emberfal Public Test</source></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source></message>
    <message><source>Grimor III Beta</source></message>
    <message><source>Grimor III Public Test</source></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source></message>
    <message><source>Ironspire II Beta</source></message>
    <message><source>Ironspire II Public Test</source></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Please run the game launcher from your game directory.</source></message>
    <message><source>Product code (%1) not recognized.</source></message>
</context>
</TS>
