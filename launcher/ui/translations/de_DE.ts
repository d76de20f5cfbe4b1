<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Installieren</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Handbuch</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Beenden</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>Yes</source><comment>allcaps</comment><translation>Ja</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Nein</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Ok</source><translation>OK</translation></message>
    <message><source>Cancel</source><translation>Abbrechen</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>Play</source><comment>allcaps</comment><translation>Spielen</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>Installing...</source><translation>Installation läuft...</translation></message>
    <message><source>Initializing...</source><translation>Initialisierung...</translation></message>
    <message><source>Game is up to date</source><translation>Das Spiel ist aktuell</translation></message>
    <message><source>SETUP</source><translation>EINRICHTUNG</translation></message>
    <message><source>PLAYABLE</source><translation>SPIELBAR</translation></message>
    <message><source>OPTIMAL</source><translation>OPTIMAL</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>Agree</source><comment>allcaps</comment><translation>Zustimmen</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Ändern</translation></message>
    <message><source>Install Directory</source><translation>Installationsordner</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 benötigt</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> Byte</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Options</source><translation>Optionen</translation></message>
    <message><source>Info</source><translation>Info</translation></message>
    <message><source>Help</source><translation>Hilfe</translation></message>
</context>
</TS>
