<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Durchquere die Glutöde, wo das alte Feuer noch unter der Asche brennt.</translation></message>
    <message><source>slide02</source><translation>Schmiede Bündnisse auf den Laternenmärkten von Emberfal und schütze den Weg nach Hause.</translation></message>
    <message><source>slide03</source><translation>Stell dich mit deinen Freunden dem Aschenlindwurm.</translation></message>
</context>
</TS>
