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
    <message><source>Game Preferences</source><translation>Spieleinstellungen</translation></message>
    <message><source>Language Preferences</source><translation>Spracheinstellungen</translation></message>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Wollen Sie wirklich alle Spieleinstellungen zurücksetzen?</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Spieleinstellungen</translation></message>
    <message><source>Display Mode</source><translation>Anzeigemodus</translation></message>
    <message><source>Windowed</source><translation>Fenster</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Fenster (Vollbild)</translation></message>
    <message><source>Fullscreen</source><translation>Vollbild</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Hardwarebeschleunigung für Ton</translation></message>
    <message><source>Launch 32-bit client</source><translation>32-Bit-Client starten</translation></message>
    <message><source>Reset all game preferences</source><translation>Alle Spieleinstellungen zurücksetzen</translation></message>
    <message><source>Restore Defaults</source><translation>Standard wiederherstellen</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Abbrechen</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Text Language</source><translation>Textsprache</translation></message>
    <message><source>Speech and Movie Language</source><translation>Sprache für Sprachausgabe und Filme</translation></message>
    <message><source>Region</source><translation>Region</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Abbrechen</translation></message>
</context>
</TS>
