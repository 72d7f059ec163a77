create table AUTOS (A autoinc, B autoincshortint, C autoincsmallint, D autoincinteger, E autoinclargeint,
  F autoincbyte, G autoincword, H autoinccardinal, I autoinc(smallint, increment 5, initialvalue 10),
  J autoinc(largeint, minvalue 1, maxvalue 99, cycled), K autoincword(nomaxvalue nominvalue, nocycled, startvalue 3))