update A set FLAG = 0;
delete from A where not exists (select * from B where B.K = A.K)