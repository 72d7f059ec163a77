create table AI (K autoinc, V integer);
insert into AI (V) values (1);
insert into AI (V) values (2);
SELECT LASTAUTOINC(AI, K) * 10 AS l FROM ONE