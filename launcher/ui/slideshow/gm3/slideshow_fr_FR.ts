<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Les cloches de Grimor sonnent à nouveau. La cathédrale s'est éveillée.</translation></message>
    <message><source>slide02</source><translation>Apprenez les rites interdits et soumettez les ombres à votre volonté.</translation></message>
    <message><source>slide03</source><translation>Tenez la porte pourpre jusqu'à l'aube, ou la ville tombera.</translation></message>
</context>
</TS>
