create table F (F float, G integer);
insert into F values (1.5, 1);
insert into F values (NULL, 2);
insert into F values (3, 3);
insert into F values (2, 3);
insert into F values (2, 1)