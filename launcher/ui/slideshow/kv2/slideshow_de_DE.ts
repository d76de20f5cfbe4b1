<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire ragt über der Stadt auf: Erklimme ihn Stockwerk für Stockwerk.</translation></message>
    <message><source>slide02</source><translation>Baue deinen Anzug zwischen den Einsätzen um und stimme jedes System ab.</translation></message>
    <message><source>slide03</source><translation>Verbündet euch über das ganze Netz und erobert die Krone der Spitze.</translation></message>
</context>
</TS>
