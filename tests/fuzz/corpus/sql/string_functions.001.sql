SELECT ID, '[' || NAME || '-' || CODE || ']' AS a, NAME || '-' || CODE AS b, 'x' || NAME AS c,
       N || NAME AS d, NAME || N AS e, NULL || NAME AS f, CODE || NULL AS g
FROM ITEMS ORDER BY ID