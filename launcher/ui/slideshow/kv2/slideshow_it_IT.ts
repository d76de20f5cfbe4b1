<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire svetta sulla città: scalala piano dopo piano.</translation></message>
    <message><source>slide02</source><translation>Ricostruisci la tua tuta tra una missione e l'altra e regola ogni sistema.</translation></message>
    <message><source>slide03</source><translation>Fate squadra lungo la rete per conquistare la corona della guglia.</translation></message>
</context>
</TS>
