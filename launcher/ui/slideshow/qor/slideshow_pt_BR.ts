<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Atravesse os Ermos de Brasa, onde o fogo antigo ainda arde sob as cinzas.</translation></message>
    <message><source>slide02</source><translation>Faça alianças nos mercados de lanternas de Emberfal e proteja o caminho de casa.</translation></message>
    <message><source>slide03</source><translation>Enfrente o Dragão de Cinzas com seus amigos ao lado.</translation></message>
</context>
</TS>
