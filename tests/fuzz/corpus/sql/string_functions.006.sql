SELECT SUBSTRING('abcdef' FROM 3) AS a, SUBSTRING('abcdef', 0, 2) AS b, SUBSTRING('abcdef', -1, 3) AS c,
       SUBSTRING('abcdef', 5, 10) AS d, SUBSTRING('abcdef', 7) AS e, SUBSTRING('abcdef', 2, 0) AS f,
       SUBSTRING('abcdef' FROM 2 FOR 3) AS g
FROM ITEMS WHERE ID = 1