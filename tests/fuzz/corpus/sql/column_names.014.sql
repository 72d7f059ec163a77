create table X (ID integer, [date] date);
insert into X values (1, '2024-01-02')