SELECT UPPER('丄a乤b') AS u, LOWER('乤A丄') AS l, POS('A', '丄A') AS p1, POS('A', '丄') AS p2,
       LENGTH('丄A') AS n
FROM ITEMS WHERE ID = 1