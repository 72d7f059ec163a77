create table Q (ID integer, CODE string(10), unique index uq (CODE));
insert into Q values (1, 'q1'), (2, 'q2'), (3, 'q3')