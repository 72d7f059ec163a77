create table 拼音 (W widestring(10), S string(10));
insert into 拼音 values ('铝', '铝');
insert into 拼音 values ('安', '安');
insert into 拼音 values ('电缆', '电缆');
insert into 拼音 values ('cable', 'cable');
SELECT W, S FROM 拼音 ORDER BY W DESC