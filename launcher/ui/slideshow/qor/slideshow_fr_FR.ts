<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Traversez les Terres de Braise, où le feu ancien brûle encore sous la cendre.</translation></message>
    <message><source>slide02</source><translation>Nouez des alliances sur les marchés aux lanternes d'Emberfal et gardez la route du retour.</translation></message>
    <message><source>slide03</source><translation>Affrontez la Guivre de Cendre avec vos amis à vos côtés.</translation></message>
</context>
</TS>
