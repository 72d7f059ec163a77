create table AI (K autoinc, V string(5));
insert into AI (V) values ('a');
insert into AI (V) values ('b');
SELECT LASTAUTOINC(AI, K) AS l, LASTAUTOINC(AI, K) + 1 AS n FROM PARTS WHERE ID = 1