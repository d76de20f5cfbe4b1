<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Install</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Manual</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Exit</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>Yes</source><comment>allcaps</comment><translation>Yes</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>No</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>Play</source><comment>allcaps</comment><translation>Play</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>Agree</source><comment>allcaps</comment><translation>Agree</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Change</translation></message>
</context>
</TS>
