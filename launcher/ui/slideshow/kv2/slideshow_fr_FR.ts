<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Ironspire domine la ville : gravissez-la étage par étage.</translation></message>
    <message><source>slide02</source><translation>Reconstruisez votre armure entre les missions et réglez chaque système.</translation></message>
    <message><source>slide03</source><translation>Faites équipe à travers la grille pour prendre la couronne de la flèche.</translation></message>
</context>
</TS>
