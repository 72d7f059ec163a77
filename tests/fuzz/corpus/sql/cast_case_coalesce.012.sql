create table BM (ID integer, M memo, B blob);
insert into BM values (1, '电缆 memo', MIMETOBIN('AQID/w=='));
insert into BM values (2, NULL, NULL);
insert into BM (ID, M) values (3, '');
update BM set M = M || '!' where ID = 1;
update BM set M = 'x', B = MIMETOBIN('3q2+7w==') where ID = 2;
SELECT ID, M, B, LENGTH(M) AS l FROM BM ORDER BY ID