<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Slideshow</name>
    <message><source>slide01</source><translation>Пересеките Тлеющие пустоши, где под пеплом всё ещё горит древний огонь.</translation></message>
    <message><source>slide02</source><translation>Заключайте союзы на фонарных рынках Эмберфола и охраняйте дорогу домой.</translation></message>
    <message><source>slide03</source><translation>Сразитесь с Пепельным змеем вместе с друзьями.</translation></message>
</context>
</TS>
