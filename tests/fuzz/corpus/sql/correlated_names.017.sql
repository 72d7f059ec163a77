create table lxrelate (FItemID integer, FMaterialID integer, FQty float);
insert into lxrelate values (1, 10, 1.5);
insert into lxrelate values (2, 20, 2);
insert into lxrelate values (3, 10, 3);
create table lxmaterial (FItemID integer, FName varchar(20));
insert into lxmaterial values (10, '铜');
insert into lxmaterial values (20, '铝');
create table pitest (FID integer);
insert into pitest values (10);
insert into pitest values (20)