<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Przemierz Żarowe Pustkowia, gdzie pod popiołem wciąż płonie dawny ogień.</translation></message>
    <message><source>slide02</source><translation>Zawieraj sojusze na targach latarni w Emberfal i strzeż drogi do domu.</translation></message>
    <message><source>slide03</source><translation>Stań do walki z Popielnym Smokiem u boku przyjaciół.</translation></message>
</context>
</TS>
